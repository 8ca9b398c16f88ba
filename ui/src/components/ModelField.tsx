import type { ModelInfo } from '../state/modelCatalog';
import { findModel } from '../state/modelCatalog';

interface ModelFieldProps {
  id: string;
  label: string;
  value: string;
  catalog: readonly ModelInfo[];
  onChange: (value: string) => void;
}

// A free model id with the catalogue as suggestions and, for a known id, its
// speed and quality advice.
export function ModelField({ id, label, value, catalog, onChange }: ModelFieldProps) {
  const known = findModel(catalog, value);
  const listId = `${id}-models`;
  return (
    <label class="input-field model-field">
      <span class="field-label">{label}</span>
      <input
        type="text"
        list={listId}
        value={value}
        placeholder="输入完整模型 ID"
        spellcheck={false}
        autocomplete="off"
        onInput={(event) => onChange(event.currentTarget.value)}
      />
      <datalist id={listId}>
        {catalog.map((model) => (
          <option key={model.id} value={model.id} label={model.name} />
        ))}
      </datalist>
      {known ? (
        <div class="model-advice">
          <strong>{known.name}</strong>
          <span class="model-tags">
            <span>速度：{known.speed}</span>
            <span>准确率：{known.quality}</span>
          </span>
          <small>{known.note}</small>
        </div>
      ) : (
        <small class="model-custom">
          当前使用自定义模型 ID；请确认所选 API 服务支持该模型和对应能力。
        </small>
      )}
    </label>
  );
}
